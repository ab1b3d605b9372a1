/*
 * Builds the settings dialog for a download service in three variants that share one base class;
 * the variant picks the dialog id, the log source name and which controls exist. The constructor
 * builds the controls, disables OK and starts the CPreferenceLoader. OnLoaded then either shows
 * the settings and enables OK, or reports the failure and closes. OK reads the fields into a
 * PreferenceForm, validates it and saves it through SavePreferences, while m_busy and a wait
 * cursor block further input. Every close passes through done, which aborts the loader.
 */
#include "settings/SetPrefreneceDlg.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"
#include "settings/PreferenceSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// String ids for LoadStr; kStrHelpFile is passed on with helpRequested.
constexpr int kStrHelpFile = 910;
constexpr int kStrSetConfig = 10048;
constexpr int kStrReplyUnreadable = 10059;

// Maps a variant to its dialog id; a value outside the enumeration falls back to 900.
int DialogIdOf(PreferenceVariant variant)
{
    switch (variant) {
    case PreferenceVariant::V00:
        return 900;
    case PreferenceVariant::V10:
        return 1700;
    case PreferenceVariant::V05:
        return 1800;
    }
    return 900;
}

// The log source name later passed to SavePreferences; a value outside the enumeration gives an
// empty name.
QString SourceOf(PreferenceVariant variant)
{
    switch (variant) {
    case PreferenceVariant::V00:
        return QStringLiteral("SetPrefreneceDlg");
    case PreferenceVariant::V10:
        return QStringLiteral("SetPrefreneceDlg1");
    case PreferenceVariant::V05:
        return QStringLiteral("SetPrefreneceDlg2");
    }
    return QString();
}

// Every label is numbered, separators too, so that a language library reaches it.
QLabel* Label(const QString& text, QWidget* parent, int id)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    return label;
}

} // namespace

CPreferenceDlgBase::CPreferenceDlgBase(
    PreferenceVariant variant, const ServerEndpoint& server, CXMLLog& log, QWidget* parent)
    : QDialog(parent)
    , m_variant(variant)
    , m_server(server)
    , m_log(log)
    , m_source(SourceOf(variant))
    , m_loader(std::make_unique<CPreferenceLoader>())
{
    // BuildControls runs before the texts are applied, so every numbered child exists by then.
    setObjectName(QString::number(DialogIdOf(variant)));
    setWindowTitle(QStringLiteral("Set Config"));
    BuildControls();
    ApplyDialogTexts(this, DialogIdOf(variant));

    // 1. OK waits for the settings. 2. The load starts; its result is delivered by
    // the event loop, so only after this constructor (the opening) has finished.
    m_ok->setEnabled(false);
    // Connected before Start, so no result can arrive unobserved. m_busy and the dialog's own wait
    // cursor stay until OnLoaded or done clears them.
    connect(m_loader.get(), &CPreferenceLoader::finished, this, &CPreferenceDlgBase::OnLoaded);
    m_busy = true;
    setCursor(Qt::WaitCursor);
    m_loader->Start(m_server, m_variant);
}

CPreferenceDlgBase::~CPreferenceDlgBase()
{
    // The loader aborts its request and drops its result when it goes.
    m_loader.reset();
}

std::unique_ptr<CPreferenceDlgBase> CPreferenceDlgBase::Create(
    RemoteSite& server, CXMLLog& log, QWidget* parent)
{
    // The endpoint is filled field by field from the site; the port is read with load and narrowed
    // to 16 bits.
    ServerEndpoint endpoint;
    endpoint.address = server.Address();
    endpoint.port = static_cast<quint16>(server.port.load());
    endpoint.user = server.UserName();
    endpoint.password = server.Password();
    endpoint.serverName = server.ServerName();
    // Service variant 0 gives dialog 900, 1 gives 1700 and 2 gives 1800 (the V05 form). Any other
    // value gives null, so the caller must check the result.
    switch (server.GetServiceVariant()) {
    case 0:
        return std::make_unique<CSetPrefreneceDlg>(endpoint, log, parent);
    case 1:
        return std::make_unique<CSetPrefreneceDlg1>(endpoint, log, parent);
    case 2:
        return std::make_unique<CSetPrefreneceDlg2>(endpoint, log, parent);
    default:
        return nullptr;
    }
}

QLineEdit* CPreferenceDlgBase::AddDigitsEdit(const char* id, int maxLength)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(id));
    // Digits only, typed or pasted: the texts go into the save request as they stand.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaxLength(maxLength);
    // As wide as its longest number, not as wide as the dialog.
    edit->setMaximumWidth(
        edit->fontMetrics().horizontalAdvance(QString(qMax(maxLength, 3) + 2, QLatin1Char('0'))) + 12);
    // Width example: a maxLength of 4 measures qMax(4, 3) + 2 = 6 zeros plus 12 pixels, while a
    // maxLength of 1 still measures 5 zeros, so short fields keep a usable width.
    return edit;
}

void CPreferenceDlgBase::BuildControls()
{
    const QString unlimited = QStringLiteral("(default value is 0, which means unlimited)");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // row advances only after the last widget of a line, so each "unlimited" note shares its
    // edit's row in column 2.
    int row = 0;

    // Rows 0 to 2 are the same in every variant: running downloads, download rate and upload rate.
    m_maxNum = AddDigitsEdit("905", kMaxNumDigits);
    grid->addWidget(
        Label(QStringLiteral("Maximum number of downloads at the same time:"), this, 901), row, 0);
    grid->addWidget(m_maxNum, row++, 1);
    m_downRate = AddDigitsEdit("906", kRateDigits);
    grid->addWidget(Label(QStringLiteral("Maximum download rate (KB/s): "), this, 902), row, 0);
    grid->addWidget(m_downRate, row, 1);
    grid->addWidget(Label(unlimited, this, 911), row++, 2);
    m_upRate = AddDigitsEdit("907", kRateDigits);
    grid->addWidget(Label(QStringLiteral("Maximum upload rate (KB/s): "), this, 903), row, 0);
    grid->addWidget(m_upRate, row, 1);
    grid->addWidget(Label(unlimited, this, 912), row++, 2);

    // Row 3 holds either the sharing time (V05) or the port range. The other variant's pointers
    // stay null, which ReadForm and WriteBackFilled test.
    if (m_variant == PreferenceVariant::V05) {
        m_shareTime = AddDigitsEdit("1302", kShareTimeDigits);
        grid->addWidget(
            Label(QStringLiteral("Sharing time after download task completes:"), this, 1301), row, 0);
        grid->addWidget(m_shareTime, row, 1);
        grid->addWidget(Label(QStringLiteral("hr"), this, 1303), row++, 2);
    } else {
        // The "from" edit is 909 and the "to" edit is 908, laid out left to right as from, dash,
        // to.
        m_portFrom = AddDigitsEdit("909", kPortDigits);
        m_portTo = AddDigitsEdit("908", kPortDigits);
        auto* ports = new QHBoxLayout;
        ports->addWidget(m_portFrom);
        ports->addWidget(Label(QStringLiteral("-"), this, 913));
        ports->addWidget(m_portTo);
        grid->addWidget(Label(QStringLiteral("Bit Torrent port range : "), this, 904), row, 0);
        grid->addLayout(ports, row++, 1);
    }
    layout->addLayout(grid);

    // Only V10 creates the overwrite, encryption and schedule controls; every other method that
    // touches them checks the variant first.
    if (m_variant == PreferenceVariant::V10) {
        auto* overwriteRow = new QHBoxLayout;
        m_overwrite = new QCheckBox(this);
        m_overwrite->setObjectName(QStringLiteral("1046"));
        auto* overwriteLabel
            = Label(QStringLiteral("When the total number of records on all the lists reaches the "
                                   "upper limit, overwrite the oldest records on the \"Finish List\""),
                this, 1047);
        overwriteLabel->setWordWrap(true);
        // The label is the check box's buddy, so its mnemonic moves focus to the box.
        overwriteLabel->setBuddy(m_overwrite);
        overwriteRow->addWidget(m_overwrite);
        overwriteRow->addWidget(overwriteLabel, 1);
        layout->addLayout(overwriteRow);
    }
    m_upnp = new QCheckBox(QStringLiteral("UPnP NAT port forwarding"), this);
    m_upnp->setObjectName(QStringLiteral("1021"));
    layout->addWidget(m_upnp);

    if (m_variant == PreferenceVariant::V10) {
        m_encrypt = new QCheckBox(QStringLiteral("Protocol Encryption"), this);
        m_encrypt->setObjectName(QStringLiteral("1022"));
        layout->addWidget(m_encrypt);
        layout->addWidget(Label(QStringLiteral("Download time settings:"), this, 1713));
        m_continuous = new QRadioButton(QStringLiteral("Continuous download"), this);
        m_continuous->setObjectName(QStringLiteral("1701"));
        m_daily = new QRadioButton(QStringLiteral("Daily download time:"), this);
        m_daily->setObjectName(QStringLiteral("1702"));
        layout->addWidget(m_continuous);
        layout->addWidget(m_daily);

        const QList<int> hours = ScheduleHours();
        const QList<int> minutes = ScheduleMinutes();
        auto* periods = new QGridLayout;
        const char* const boxIds[2] = { "1703", "1704" };
        const char* const boxTexts[2] = { "Start Time", "End Time" };
        const char* const separators[3] = { ":", "~", ":" };
        // Each period p gets a check box in column 0 and four lists in columns 1, 3, 5 and 7:
        // start hour, start minute, end hour, end minute. The separators ":", "~" and ":" sit in
        // columns 2, 4 and 6, so a row reads HH:MM~HH:MM.
        for (int p = 0; p < 2; ++p) {
            auto* box = new QCheckBox(QLatin1String(boxTexts[p]), this);
            box->setObjectName(QLatin1String(boxIds[p]));
            (p == 0 ? m_s1 : m_s2) = box;
            periods->addWidget(box, p, 0);
            for (int i = 0; i < 4; ++i) {
                auto* list = new QComboBox(this);
                // Ids run 1705 to 1708 for period 0 and 1709 to 1712 for period 1; the separators
                // get 1714 to 1716 and 1717 to 1719.
                const int id = 1705 + p * 4 + i;
                list->setObjectName(QString::number(id));
                // Even slots take hours and odd slots minutes. Each item carries its number as
                // data, which SelectNumber finds and ReadForm reads back.
                for (int number : (i % 2 == 0 ? hours : minutes))
                    list->addItem(QString::number(number), number);
                // Index p * 4 + i is the slot order that ShowSettings and ReadForm also use.
                m_schedule[p * 4 + i] = list;
                periods->addWidget(list, p, 1 + i * 2);
                if (i < 3) {
                    periods->addWidget(
                        Label(QLatin1String(separators[i]), this, 1714 + p * 3 + i), p, 2 + i * 2);
                }
            }
        }
        layout->addLayout(periods);
        // Choosing continuous disables both periods; choosing daily or clicking a period box
        // enables the lists of each checked period. The period boxes are enabled only while daily
        // is chosen, so their clicks also pass true.
        connect(m_continuous, &QRadioButton::clicked, this, [this] { ApplyScheduleRule(false); });
        connect(m_daily, &QRadioButton::clicked, this, [this] { ApplyScheduleRule(true); });
        connect(m_s1, &QCheckBox::clicked, this, [this] { ApplyScheduleRule(true); });
        connect(m_s2, &QCheckBox::clicked, this, [this] { ApplyScheduleRule(true); });
    }

    auto* buttons = new QDialogButtonBox(this);
    // m_ok is created enabled here; the constructor disables it right after, and only ShowSettings
    // enables it.
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    // Variant 1800 shows the button too; it opens the same help page as the others.
    QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("910"));
    // Every variant emits the same help string id.
    connect(help, &QPushButton::clicked, this, [this] { emit helpRequested(kStrHelpFile); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CPreferenceDlgBase::ApplyScheduleRule(bool daily)
{
    // Outside V10 the schedule controls are null, so the rule does nothing.
    if (m_variant != PreferenceVariant::V10)
        return;
    // Both radio buttons are set explicitly, because ShowSettings calls this with the loaded type
    // rather than through a click.
    m_daily->setChecked(daily);
    m_continuous->setChecked(!daily);
    m_s1->setEnabled(daily);
    m_s2->setEnabled(daily);
    for (int i = 0; i < 8; ++i) {
        // Slots 0 to 3 belong to the first period (m_s1), slots 4 to 7 to the second (m_s2).
        const bool periodUsed = (i < 4 ? m_s1 : m_s2)->isChecked();
        m_schedule[i]->setEnabled(daily && periodUsed);
    }
}

void CPreferenceDlgBase::SelectNumber(QComboBox* list, int number)
{
    // findData matches the number stored as item data, not the shown text.
    int at = list->findData(number);
    if (at < 0) {
        // A value the list does not offer (a minute of 7) stays what it is: it gets
        // an entry of its own, in order, rather than turning into 0 on OK.
        at = 0;
        // Relies on ascending order: with items 0, 10, 20 and number 7, the loop stops at index 1,
        // so 7 is inserted between 0 and 10.
        while (at < list->count() && list->itemData(at).toInt() < number)
            ++at;
        list->insertItem(at, QString::number(number), number);
    }
    list->setCurrentIndex(at);
}

void CPreferenceDlgBase::OnLoaded(const PreferenceLoadResult& result)
{
    // The constructor's dialog cursor is removed and m_busy cleared before any box, so the box is
    // shown with the normal pointer.
    unsetCursor();
    m_busy = false;
    QString text;
    MsgIcon icon = MsgIcon::Exclamation;
    switch (result.kind) {
    case PreferenceLoadResult::Loaded:
        ShowSettings(result.pref);
        // The dialog stays open with OK enabled by ShowSettings.
        emit loadHandled(true);
        return;
    // Both failure texts carry the server name and the code reported by the loader.
    case PreferenceLoadResult::TransportFailure:
        text = FormatStr(
            QStringLiteral("Connecting to %s failed, error code = %d."), m_server.serverName, result.code);
        break;
    case PreferenceLoadResult::StatusFailure:
        text = FormatStr(QStringLiteral("Requesting information from %s failed, error code = %d."),
            m_server.serverName, result.code);
        break;
    case PreferenceLoadResult::Unreadable:
        text = FormatStr(LoadStr(kStrReplyUnreadable), m_server.serverName);
        // An unreadable reply uses the question icon; the other failures keep the exclamation
        // icon.
        icon = MsgIcon::Question;
        break;
    }
    ShowMessageBox(this, text, QString(), icon);
    // After the box, the dialog closes as rejected through done, which also aborts the loader.
    emit loadHandled(false);
    done(QDialog::Rejected);
}

void CPreferenceDlgBase::ShowSettings(const NASPreference& pref)
{
    // This is the only place OK is enabled, and accept refuses while it is disabled.
    m_ok->setEnabled(true);
    m_maxNum->setText(pref.max_running);
    m_downRate->setText(pref.max_download_rate);
    m_upRate->setText(pref.max_upload_rate);
    if (m_variant == PreferenceVariant::V05) {
        m_shareTime->setText(pref.sharetime);
    } else {
        m_portFrom->setText(pref.port_range_from);
        m_portTo->setText(pref.port_range_to);
    }
    m_upnp->setChecked(pref.upnp_port_forward);
    // The remaining controls exist only in V10.
    if (m_variant != PreferenceVariant::V10)
        return;
    m_overwrite->setChecked(pref.overwrite_list);
    m_encrypt->setChecked(pref.protocol_encryption);
    // Each period's four numbers go to its lists in the same slot order that BuildControls used.
    const NASPreference::Period* periods[2] = { &pref.s1, &pref.s2 };
    for (int p = 0; p < 2; ++p) {
        SelectNumber(m_schedule[p * 4 + 0], periods[p]->startHour);
        SelectNumber(m_schedule[p * 4 + 1], periods[p]->startMin);
        SelectNumber(m_schedule[p * 4 + 2], periods[p]->endHour);
        SelectNumber(m_schedule[p * 4 + 3], periods[p]->endMin);
    }
    // Only a used value of exactly 1 checks a period box, and only a download_type of 2 chooses
    // daily; any other value shows continuous. The boxes are set before ApplyScheduleRule, so it
    // enables the lists according to the loaded states.
    m_s1->setChecked(pref.s1.used == 1);
    m_s2->setChecked(pref.s2.used == 1);
    ApplyScheduleRule(pref.download_type == 2);
}

PreferenceForm CPreferenceDlgBase::ReadForm() const
{
    PreferenceForm form;
    form.maxNum = m_maxNum->text();
    form.maxDownRate = m_downRate->text();
    form.maxUpRate = m_upRate->text();
    // Fields for controls the variant lacks keep the values PreferenceForm was constructed with.
    if (m_shareTime)
        form.shareTime = m_shareTime->text();
    if (m_portFrom) {
        form.portFrom = m_portFrom->text();
        form.portTo = m_portTo->text();
    }
    form.upnp = m_upnp->isChecked();
    if (m_variant == PreferenceVariant::V10) {
        form.overwrite = m_overwrite->isChecked();
        form.encrypt = m_encrypt->isChecked();
        form.daily = m_daily->isChecked();
        form.s1 = m_s1->isChecked();
        form.s2 = m_s2->isChecked();
        // Numbers come from item data, so a value that SelectNumber inserted is saved as loaded.
        // Disabled lists are read as well.
        for (int i = 0; i < 8; ++i)
            form.schedule[i] = m_schedule[i]->currentData().toInt();
    }
    return form;
}

void CPreferenceDlgBase::WriteBackFilled(const PreferenceForm& form)
{
    // Puts the form's texts back into the edits, so they show the form as ValidatePreferenceForm
    // left it.
    m_maxNum->setText(form.maxNum);
    m_downRate->setText(form.maxDownRate);
    m_upRate->setText(form.maxUpRate);
    if (m_shareTime)
        m_shareTime->setText(form.shareTime);
    if (m_portFrom) {
        m_portFrom->setText(form.portFrom);
        m_portTo->setText(form.portTo);
    }
}

void CPreferenceDlgBase::accept()
{
    // Nothing to save before the settings are shown (or while a save runs).
    if (m_busy || !m_ok->isEnabled())
        return;
    PreferenceForm form = ReadForm();
    // A non-zero refusal is the string id of the message. It is shown with the settings caption,
    // and the dialog stays open for correction.
    const int refusal = ValidatePreferenceForm(m_variant, form);
    WriteBackFilled(form);
    if (refusal != 0) {
        ShowMessageBox(this, LoadStr(refusal), LoadStr(kStrSetConfig), MsgIcon::Stop);
        return;
    }

    // m_busy makes a second accept return at once while SavePreferences blocks. The override
    // cursor covers the whole application, unlike the dialog cursor used during the load.
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SavePreferences(m_server, PreferenceSavePath(m_variant, form), m_log, m_source,
        [this](const QString& text, const QString& caption, MsgIcon icon) {
            // The user reads a box with the normal pointer; the wait resumes after it.
            QApplication::restoreOverrideCursor();
            ShowMessageBox(this, text, caption, icon);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        });
    // The dialog closes after the save whatever the save reported; failures reach the user only
    // through the boxes.
    QApplication::restoreOverrideCursor();
    m_busy = false;
    QDialog::accept();
}

void CPreferenceDlgBase::done(int result)
{
    // Cancel, Escape, the window's close button and a failed load all end here: a
    // load still running is cut off and its result dropped.
    m_loader->Abort();
    // m_busy can still be set here by the load begun in the constructor, and closing then removes
    // its dialog cursor. An accepted close leaves the flag to accept, which has already cleared
    // it.
    if (m_busy && result != QDialog::Accepted) {
        unsetCursor();
        m_busy = false;
    }
    QDialog::done(result);
}

// Variant V00, dialog 900.
CSetPrefreneceDlg::CSetPrefreneceDlg(const ServerEndpoint& server, CXMLLog& log, QWidget* parent)
    : CPreferenceDlgBase(PreferenceVariant::V00, server, log, parent)
{
}

// Variant V10, dialog 1700.
CSetPrefreneceDlg1::CSetPrefreneceDlg1(const ServerEndpoint& server, CXMLLog& log, QWidget* parent)
    : CPreferenceDlgBase(PreferenceVariant::V10, server, log, parent)
{
}

// Variant V05, dialog 1800, with the sharing time in place of the port range.
CSetPrefreneceDlg2::CSetPrefreneceDlg2(const ServerEndpoint& server, CXMLLog& log, QWidget* parent)
    : CPreferenceDlgBase(PreferenceVariant::V05, server, log, parent)
{
}

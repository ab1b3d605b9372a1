/*
 * Runs a modal dialog in which the user picks a server and a torrent file, then uploads the file
 * to that server's download service. The constructor lays out the widgets, wires their signals and
 * hands the server label and combo box to a ServerChooser. The first showEvent queues a step that
 * may open the file chooser and then fills the server list, closing with Cancel when no server is
 * offered. OnPathChanged keeps OK enabled only for a path IsTorrentFile accepts. OnOk sends the
 * chosen server's endpoint and the path to CreateBTDownload and maps each result step to closing
 * with OK, or to a message and log line that leaves the dialog open.
 */
#include "intake/CreateBTDownloadDlg.h"

#include "base/FileOps.h"
#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "intake/IntakeServers.h"
#include "intake/TorrentUpload.h"
#include "intake/UrlTaskPlan.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kSource = QStringLiteral("CreateBTDownloadDlg");
const QString kNoServerLine = QStringLiteral("Run CreateBTDownloadDlg but there is not any available NAS.");

// Gives a widget its numeric id as object name and hands it back, so creating, naming and placing
// a widget fit in one expression.
template <typename T> T* Named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}
} // namespace

CCreateBTDownloadDlg::CCreateBTDownloadDlg(const IntakeContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_chooseFile(&CCreateBTDownloadDlg::ChooseTorrentFile)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Add new BT task"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(Named(new QLabel(QStringLiteral("Server Name"), this), 1110), 0, 0);
    m_serverName = Named(new QLabel(this), 1010);
    m_serverName->setTextFormat(Qt::PlainText);
    KeepProgramText(m_serverName);
    m_serverList = Named(new QComboBox(this), 1011);
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(m_serverName);
    serverRow->addWidget(m_serverList, 1);
    layout->addLayout(serverRow, 0, 1, 1, 2);
    layout->addWidget(Named(new QLabel(QStringLiteral("BT File"), this), 1101), 1, 0);
    m_path = Named(new QLineEdit(this), 1102);
    m_path->setMinimumWidth(320);
    layout->addWidget(m_path, 1, 1);
    auto* browse = Named(new QPushButton(QStringLiteral("..."), this), 1109);
    browse->setMaximumWidth(32);
    layout->addWidget(browse, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    m_ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), 2);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 2, 0, 1, 3);

    connect(m_path, &QLineEdit::textChanged, this, &CCreateBTDownloadDlg::OnPathChanged);
    connect(browse, &QPushButton::clicked, this, &CCreateBTDownloadDlg::ChooseFile);
    connect(m_ok, &QPushButton::clicked, this, &CCreateBTDownloadDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Created only after the label and combo box exist, because the chooser is given both of them.
    m_chooser = std::make_unique<ServerChooser>(
        m_context, m_serverName, m_serverList, QStringLiteral("BTTaskServer"));
    // No textChanged has fired for the still-empty path, so this call sets the first value of
    // m_pathInvalid and of OK's enabled state.
    OnPathChanged();
    // Runs last, once every widget has been created and given its object name.
    ApplyDialogTexts(this, kDialogId);
}

CCreateBTDownloadDlg::~CCreateBTDownloadDlg() = default;

void CCreateBTDownloadDlg::SetTorrentPath(const QString& path)
{
    m_path->setText(path);
}

QString CCreateBTDownloadDlg::TorrentPath() const
{
    return m_path->text();
}

QString CCreateBTDownloadDlg::ChooseTorrentFile(QWidget* owner)
{
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Name patterns are case-sensitive here: the pattern spells out both cases of
    // every letter, and the labels keep the familiar form.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The first filter takes its pattern list from intake::TorrentFilePattern; the second matches
    // any name.
    dialog.setNameFilters(
        { QStringLiteral("Torrent files (*.torrent) (%1)").arg(intake::TorrentFilePattern()),
            QStringLiteral("All files (*.*) (*)") });
    // Qt appends this suffix to a typed name that has none.
    dialog.setDefaultSuffix(QStringLiteral("torrent"));
    // A cancel or an empty selection gives an empty string, which ChooseFile treats as "keep the
    // current path".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().front();
}

void CCreateBTDownloadDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show, so the flag limits the opening steps to the first one.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The zero-delay timer runs the lambda from the event loop after the show has finished, so the
    // file chooser opens over a dialog that is already on screen.
    QTimer::singleShot(0, this, [this] {
        // Opening, step 2: without a path the file chooser comes up at once.
        if (m_path->text().isEmpty())
            ChooseFile();
        // Runs whether or not a file was picked, so the server list is filled in both cases.
        OnShown();
    });
}

void CCreateBTDownloadDlg::OnShown()
{
    // If the dialog was closed before the queued call ran, nothing more is done.
    if (!isVisible())
        return;
    raise();
    activateWindow();
    m_path->setFocus();
    m_path->selectAll();
    // Fill gives the number of servers offered. With none, the error is logged and the dialog
    // closes with Cancel without showing a message.
    if (m_chooser->Fill() == 0) {
        Log(kNoServerLine, __LINE__);
        reject();
    }
}

void CCreateBTDownloadDlg::ChooseFile()
{
    // An empty result, from a cancel or from a missing chooser function, leaves the path as it
    // was.
    const QString chosen = m_chooseFile ? m_chooseFile(this) : QString();
    if (chosen.isEmpty())
        return;
    m_path->setText(chosen);
    m_path->setFocus();
    m_path->selectAll();
    // Moving the cursor to the end while keeping the mark keeps the whole text selected and
    // scrolls to the tail of a long path, where the file name is.
    m_path->end(true);
}

void CCreateBTDownloadDlg::OnPathChanged()
{
    // This flag is what PathInvalid reports; the textChanged connection keeps it current on each
    // edit.
    m_pathInvalid = !IsTorrentFile(m_path->text());
    m_ok->setEnabled(!m_pathInvalid);
}

void CCreateBTDownloadDlg::Log(const QString& message, int line)
{
    // The log in the context is optional; without one the message is dropped.
    if (m_context.log)
        m_context.log->Add(message, kSource, line, 'E');
}

void CCreateBTDownloadDlg::Fail(const QString& logLine, int line)
{
    // The message box always uses the same two texts. An empty log line means the box is shown
    // without a log entry.
    ShowMessageBox(this, LoadStr(1130), LoadStr(1131), MsgIcon::Stop);
    if (!logLine.isEmpty())
        Log(logLine, line);
}

void CCreateBTDownloadDlg::OnOk()
{
    // Guards against starting an upload when the path has been judged invalid.
    if (!m_ok->isEnabled())
        return;
    RemoteSite* target = m_chooser->Target();
    // The selected server can no longer be resolved: log, tell the user and close with Cancel.
    if (!target) {
        Fail(kNoServerLine, __LINE__);
        reject();
        return;
    }
    const QString path = m_path->text();
    // Blocking call; the result's step selects exactly one of the cases below.
    const TorrentUploadResult result = CreateBTDownload(EndpointOf(*target), path);
    switch (result.step) {
    case TorrentUploadResult::Added:
        // Both answers from the service remember the target through the chooser; transport
        // failures do not.
        m_chooser->Remember(*target);
        // Only this case sets the server AddedTo reports, so a refusal leaves it null even though
        // the dialog closes with OK.
        m_addedTo = target;
        accept();
        return;
    case TorrentUploadResult::Refused:
        m_chooser->Remember(*target);
        // The service's own error code picks the message shown; the log line carries the code and
        // the service's text.
        ShowCreateTaskError(int(result.errcode), this, LoadStr(1131), LoadStr(1130));
        Log(FormatStr(QStringLiteral("Run ParserXML failed(error code = %d, error msg = %s)."),
                int(result.errcode), result.errmsg),
            __LINE__);
        accept();
        return;
    case TorrentUploadResult::Unreadable:
        // The file went away or cannot be read: say so rather than doing nothing.
        Fail(FormatStr(QStringLiteral("Read torrent file failed(%s)."), path), __LINE__);
        return;
    // This case and the transport failures below show the same message and keep the dialog open,
    // so OK can be pressed again.
    case TorrentUploadResult::TooLarge:
        Fail(FormatStr(QStringLiteral("Torrent file too large to upload(%s)."), path), __LINE__);
        return;
    case TorrentUploadResult::Connect:
        Fail(FormatStr(QStringLiteral("Run ConnectServer failed(error code = %d)."), result.code), __LINE__);
        return;
    case TorrentUploadResult::Request:
        Fail(FormatStr(QStringLiteral("Run Request failed(error code = %d)."), result.code), __LINE__);
        return;
    // A failed header query and an unexpected status share one log text.
    case TorrentUploadResult::Header:
    case TorrentUploadResult::Status:
        Fail(FormatStr(QStringLiteral("Run QueryRawHeader failed(error code = %d)."), result.code), __LINE__);
        return;
    case TorrentUploadResult::Body:
        Fail(FormatStr(QStringLiteral("Run Response failed(error code = %d)."), result.code), __LINE__);
        return;
    }
}

/*
 * Builds the task-type chooser: three radio buttons in a button group keyed by the Choice ids,
 * with the torrent-by-URL one hidden, plus Next and Cancel. A click on a radio button stores its
 * id in m_chosen; Next passes that id to m_open, which by default opens the URL or torrent dialog
 * modally over the chooser, and the chooser accepts only when that dialog was accepted.
 * ApplyDialogTexts runs last, once every child exists with its object name.
 */
#include "intake/NewJobDlg.h"

#include "intake/CreateBTDownloadDlg.h"
#include "intake/CreateURLDownloadDlg.h"
#include "resources/DialogTexts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CNewJobDlg::CNewJobDlg(const IntakeContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    // The dialog and each control get numeric object names; ApplyDialogTexts at the end is given
    // the same kDialogId.
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Add Download Task"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } choices[] = {
        { kHttpFtpTask, "Add new FTP/HTTP task" },
        { kTorrentFile, "Add new BT task" },
        // Adding a torrent by its URL has no request of the service behind it: the
        // choice exists for the language libraries' sake and is never shown.
        { kTorrentByUrl, "New BT download via URL link " },
    };
    for (const auto& c : choices) {
        auto* radio = new QRadioButton(QString::fromLatin1(c.text), this);
        radio->setObjectName(QString::number(c.id));
        group->addButton(radio, c.id);
        layout->addWidget(radio);
        if (c.id == kTorrentByUrl)
            radio->hide();
    }
    // The preset check matches m_chosen's starting value kHttpFtpTask; idClicked fires only on
    // user clicks, so the two must agree or Next would open a dialog other than the one shown as
    // ticked.
    group->button(kHttpFtpTask)->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_chosen = id; });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* next = new QPushButton(QStringLiteral("Next"), this);
    next->setObjectName(QStringLiteral("650"));
    next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addWidget(next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, &CNewJobDlg::OnNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The default opener ignores the owner argument and parents the task dialog to the chooser.
    m_open = [this](int choice, QWidget*) { return OpenTaskDialog(choice); };
    ApplyDialogTexts(this, kDialogId);
}

int CNewJobDlg::OpenTaskDialog(int choice)
{
    switch (choice) {
    case kHttpFtpTask: {
        CCreateURLDownloadDlg dialog(m_context, this);
        return dialog.exec();
    }
    case kTorrentFile: {
        CCreateBTDownloadDlg dialog(m_context, this);
        return dialog.exec();
    }
    default:
        // kTorrentByUrl and any unknown id count as a rejection, so the chooser stays open.
        return QDialog::Rejected;
    }
}

void CNewJobDlg::OnNext()
{
    // Any result other than Accepted keeps the chooser open for another choice.
    if (m_open(m_chosen, this) == QDialog::Accepted)
        accept();
}

/*
 * Builds the delete-task confirmation with two exclusive radio buttons and records on OK whether
 * the downloaded files are removed too; the caller reads DeleteFiles after exec. The choice is
 * taken only in accept, so Cancel leaves DeleteFiles at 0.
 */
#include "tasks/CancelJobDlg.h"

#include "resources/DialogTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CCancelJobDlg::CCancelJobDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("1200"));
    setWindowTitle(QStringLiteral("Delete Download Task"));

    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Are you sure you want to remove the task?"), this);
    question->setObjectName(QStringLiteral("1203"));
    layout->addWidget(question);

    // Both titles end in a blank, as the program has always had them.
    m_keep = new QRadioButton(QStringLiteral("Keep the file already downloaded "), this);
    m_keep->setObjectName(QStringLiteral("1201"));
    m_remove = new QRadioButton(QStringLiteral("Remove the task including all download files "), this);
    m_remove->setObjectName(QStringLiteral("1202"));
    // Keep is preselected, so pressing OK without a change gives 0.
    m_keep->setChecked(true);
    layout->addWidget(m_keep);
    layout->addWidget(m_remove);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    ApplyDialogTexts(this, 1200);
}

void CCancelJobDlg::accept()
{
    // Only m_keep is read: the two buttons share a parent and are auto-exclusive, so "not keep"
    // means remove.
    m_deleteFiles = m_keep->isChecked() ? 0 : 1;
    QDialog::accept();
}

/*
 * Shows the About box: a label holding string 1018, formatted with the executable's version text,
 * above a single OK button that accepts the dialog.
 */
#include "app/AboutDlg.h"

#include "base/FileOps.h"
#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(const QString& executablePath, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About Tarn"));
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(FormatStr(LoadStr(1018), GetAboutVersionString(executablePath)), this);
    version->setObjectName(QStringLiteral("1018"));
    // The version line is string 1018 formatted here; the dialog's own text for
    // the control is only its placeholder.
    KeepProgramText(version);
    layout->addWidget(version);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Comes after every object name and the KeepProgramText call, so the texts of dialog 100 reach
    // the named controls while the version line keeps what was formatted above.
    ApplyDialogTexts(this, 100);
}
